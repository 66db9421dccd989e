// A dissolve of two whole pictures; it never passes through black.
void main() {
    vec3 a = texture(tex0, texCoord).rgb;
    vec3 b = texture(tex1, texCoord).rgb;
    fragColor = vec4(a * (1.0 - u.mixValue) + b * u.mixValue, 1.0);
}
