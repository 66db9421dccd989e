// Packed 4:2:2 (U, Y0, V, Y1) uploaded as one RGBA texel per pixel pair. There is no texture
// format that unpacks it, so each pixel is rebuilt here: its own luma, chroma co-sited with the
// even pixel and halfway between two pairs for the odd one, and the four nearest pixels are
// filtered by hand. At one texel per output pixel the weights vanish and the pixel comes through
// unchanged, as with nearest sampling.
vec3 uyvyPixel(ivec2 p, int width, int height) {
    p = clamp(p, ivec2(0), ivec2(width - 1, height - 1));
    vec4 pair = texelFetch(tex0, ivec2(p.x / 2, p.y), 0);
    if ((p.x & 1) == 0)
        return vec3(pair.g, pair.r, pair.b);
    vec4 next = texelFetch(tex0, ivec2(min(p.x / 2 + 1, (width - 1) / 2), p.y), 0);
    return vec3(pair.a, (pair.r + next.r) * 0.5, (pair.b + next.b) * 0.5);
}

void main() {
    ivec2 pairs = textureSize(tex0, 0);
    int width = pairs.x * 2;
    int height = pairs.y;
    vec2 p = texCoord * vec2(width, height) - 0.5;
    vec2 base = floor(p);
    vec2 f = p - base;
    ivec2 i = ivec2(base);
    vec3 a = mix(uyvyPixel(i, width, height), uyvyPixel(i + ivec2(1, 0), width, height), f.x);
    vec3 b = mix(uyvyPixel(i + ivec2(0, 1), width, height), uyvyPixel(i + ivec2(1, 1), width, height), f.x);
    vec3 ycbcr = mix(a, b, f.y);
    fragColor = keyAndFade(vec4(ycbcrToRgb(ycbcr.x, ycbcr.y, ycbcr.z), 1.0));
}
