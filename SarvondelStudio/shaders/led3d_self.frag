in vec3 vNormal;
in vec2 vTexcoord;
out vec4 fragColor;

void main() {
    fragColor = vec4(u.color.rgb, 1.0);
}
