// A premultiplied BGRA picture.
void main() {
    vec4 c = texture(tex0, texCoord);
    if (u.hasAlpha == 0)
        c.a = 1.0;
    fragColor = keyAndFade(c);
}
