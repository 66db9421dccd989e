// Hap textures, decoded by the texture unit. Kinds 2 and 3 hold scaled YCoCg: Co in red, Cg in
// green, the scale in blue and Y in alpha; kind 3 takes alpha from the red channel of texture 1.
void main() {
    vec2 at = min(texCoord, u.hapMax);
    vec4 c = texture(tex0, at);
    vec4 straight;
    if (u.hapKind == 2 || u.hapKind == 3) {
        float scale = c.b * 255.0 / 8.0 + 1.0;
        float co = (c.r - 0.50196078431373) / scale;
        float cg = (c.g - 0.50196078431373) / scale;
        float y = c.a;
        straight = vec4(clamp(vec3(y + co - cg, y + cg, y - co - cg), 0.0, 1.0), 1.0);
        if (u.hapKind == 3)
            straight.a = texture(tex1, at).r;
    } else {
        straight = c;
        if (u.hapKind == 0)
            straight.a = 1.0;
    }
    fragColor = keyAndFade(vec4(straight.rgb * straight.a, straight.a));
}
