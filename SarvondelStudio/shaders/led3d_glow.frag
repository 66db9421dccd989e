in vec3 vNormal;
in vec2 vTexcoord;
out vec4 fragColor;

void main() {
    float a = clamp(1.0 - 2.0 * length(vTexcoord - vec2(0.5)), 0.0, 1.0);
    fragColor = vec4(u.color.rgb * (1.4 * a * a + 0.15 * a), 1.0);
}
