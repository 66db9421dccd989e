// A slice halved exactly on the texel grid: each sample falls on the corner of four texels, where the
// linear filter averages them. No clamp: a corner inside the slice never touches a texel outside it.
void main() {
    fragColor = vec4(texture(tex0, texCoord).rgb * u.opacity, 1.0);
}
