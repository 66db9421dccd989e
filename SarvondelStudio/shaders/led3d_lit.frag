in vec3 vNormal;
in vec2 vTexcoord;
out vec4 fragColor;

void main() {
    vec3 n = normalize(vNormal);
    float light = 0.5 + 0.5 * max(dot(n, u.key.xyz), 0.0) + 0.12 * max(n.y, 0.0) +
                  0.32 * max(dot(n, u.back.xyz), 0.0) * clamp(-4.0 * n.z, 0.0, 1.0);
    fragColor = vec4(u.color.rgb * light, 1.0);
}
