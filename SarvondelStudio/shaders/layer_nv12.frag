// Bi-planar 4:2:0: luma in the red channel of texture 0, Cb and Cr in red and green of texture 1.
void main() {
    float y = texture(tex0, texCoord).r;
    vec2 cbcr = texture(tex1, texCoord).rg;
    fragColor = keyAndFade(vec4(ycbcrToRgb(y, cbcr.x, cbcr.y), 1.0));
}
