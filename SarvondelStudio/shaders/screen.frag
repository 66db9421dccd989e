// A slice of a picture on an output screen: samples stay half a texel inside the slice's source
// rectangle, and strong reductions average a grid of up to 6 x 6 taps.
vec4 fetchClamped(vec2 at) {
    return texture(tex0, clamp(at, u.clampRect.xy, u.clampRect.zw));
}

vec4 sampleArea(vec2 at) {
    if (u.taps.x <= 1.0 && u.taps.y <= 1.0)
        return fetchClamped(at);
    int nx = max(1, int(u.taps.x));
    int ny = max(1, int(u.taps.y));
    vec2 start = at - u.tapStep * (vec2(nx, ny) - 1.0) * 0.5;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            sum += fetchClamped(start + u.tapStep * vec2(i, j));
    return sum / float(nx * ny);
}

void main() {
    vec4 c = sampleArea(texCoord);
    fragColor = vec4(c.rgb * u.opacity, 1.0);
}
