// Packs a picture into 4:2:2 for a target half as wide: each target texel takes two pixels and
// lands in memory as U, Y0, V, Y1 (video range, chroma averaged). An odd last pixel is repeated.
vec3 rgbToYCbCr(vec3 rgb) {
    float kr = u.matrix == 1 ? 0.2126 : 0.299;
    float kb = u.matrix == 1 ? 0.0722 : 0.114;
    float y = kr * rgb.r + (1.0 - kr - kb) * rgb.g + kb * rgb.b;
    float cb = (rgb.b - y) / (2.0 * (1.0 - kb));
    float cr = (rgb.r - y) / (2.0 * (1.0 - kr));
    return vec3((16.0 + 219.0 * y) / 255.0, (128.0 + 224.0 * cb) / 255.0, (128.0 + 224.0 * cr) / 255.0);
}

void main() {
    ivec2 size = textureSize(tex0, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    int x = 2 * p.x;
    int y = min(p.y, size.y - 1);
    vec3 a = rgbToYCbCr(texelFetch(tex0, ivec2(min(x, size.x - 1), y), 0).rgb);
    vec3 b = rgbToYCbCr(texelFetch(tex0, ivec2(min(x + 1, size.x - 1), y), 0).rgb);
    fragColor = vec4((a.z + b.z) / 2.0, a.x, (a.y + b.y) / 2.0, b.x);
}
