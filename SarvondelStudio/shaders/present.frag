void main() { fragColor = vec4(texture(tex0, texCoord).rgb * u.opacity, 1.0); }
