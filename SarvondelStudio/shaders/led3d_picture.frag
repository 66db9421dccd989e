// The LED faces: the live picture, top row at v = 0; outside the canvas black.
uniform sampler2D tex0;
in vec3 vNormal;
in vec2 vTexcoord;
out vec4 fragColor;

void main() {
    if (vTexcoord.x < 0.0 || vTexcoord.x > 1.0 || vTexcoord.y < 0.0 || vTexcoord.y > 1.0) {
        fragColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    fragColor = vec4(texture(tex0, vTexcoord).rgb, 1.0);
}
