// Helpers shared by every fragment program. Textures hold their pictures top-down (row 0 is the
// top row), so texture coordinates run like picture coordinates.
in vec2 texCoord;
out vec4 fragColor;
uniform sampler2D tex0;
uniform sampler2D tex1;

float clamp01(float v) { return clamp(v, 0.0, 1.0); }

// Alpha from the brightness of the straight colour: black disappears, white keeps its alpha.
vec4 lumaKeyed(vec4 c) {
    if (c.a <= 0.0)
        return vec4(0.0);
    vec3 straight = c.a < 1.0 ? c.rgb / c.a : c.rgb;
    float a = c.a * clamp01(dot(straight, vec3(0.2126, 0.7152, 0.0722)));
    return vec4(straight * a, a);
}

// Chroma key (on the 8-bit BT.601 integer form, as the key colour was computed on the host),
// spill suppression, luma key and opacity, in that order. In and out premultiplied.
vec4 keyAndFade(vec4 c) {
    if (u.keyed != 0) {
        float a = c.a;
        if (a <= 0.0)
            return vec4(0.0);
        vec3 straight = a < 1.0 ? c.rgb / a : c.rgb;
        vec3 v = floor(straight * 255.0 + 0.5);
        float cb = 128.0 + floor((-38.0 * v.r - 74.0 * v.g + 112.0 * v.b) / 256.0);
        float cr = 128.0 + floor((112.0 * v.r - 94.0 * v.g - 18.0 * v.b) / 256.0);
        float d2 = (cb - u.keyCb) * (cb - u.keyCb) + (cr - u.keyCr) * (cr - u.keyCr);
        float k;
        if (d2 <= u.simSq)
            k = 0.0;
        else if (d2 >= u.hiSq || u.blend255 <= 0.0255)
            k = 1.0;
        else
            k = (sqrt(d2) - u.sim255) / u.blend255;
        if (k <= 0.0)
            return vec4(0.0);
        if (u.spill != 0) {
            if (u.dominant == 1)
                v.g = min(v.g, floor((v.r + v.b) / 2.0));
            else if (u.dominant == 0)
                v.b = min(v.b, floor((v.r + v.g) / 2.0));
            else
                v.r = min(v.r, floor((v.g + v.b) / 2.0));
        }
        float na = floor(a * 255.0 * k + 0.5) / 255.0;
        c = vec4(v / 255.0 * na, na);
    }
    if (u.lumaKey != 0)
        c = lumaKeyed(c);
    return c * u.opacity;
}

vec3 ycbcrToRgb(float y, float cb, float cr) {
    float yy;
    float b;
    float r;
    if (u.fullRange != 0) {
        yy = y;
        b = cb - 0.5;
        r = cr - 0.5;
    } else {
        yy = (y - 16.0 / 255.0) * 255.0 / 219.0;
        b = (cb - 128.0 / 255.0) * 255.0 / 224.0;
        r = (cr - 128.0 / 255.0) * 255.0 / 224.0;
    }
    vec3 rgb;
    if (u.matrix == 0)
        rgb = vec3(yy + 1.402 * r, yy - 0.344136 * b - 0.714136 * r, yy + 1.772 * b);
    else if (u.matrix == 2)
        rgb = vec3(yy + 1.4746 * r, yy - 0.16455 * b - 0.57135 * r, yy + 1.8814 * b);
    else
        rgb = vec3(yy + 1.5748 * r, yy - 0.1873 * b - 0.4681 * r, yy + 1.8556 * b);
    return clamp(rgb, 0.0, 1.0);
}
