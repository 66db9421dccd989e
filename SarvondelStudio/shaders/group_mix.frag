// The outgoing and incoming pictures of one grid group, mixed as premultiplied colours; the
// pipeline's blend then puts the result onto the canvas.
void main() {
    vec4 c = texture(tex0, texCoord) * (1.0 - u.mixValue) + texture(tex1, texCoord) * u.mixValue;
    if (u.lumaKey != 0)
        c = lumaKeyed(c);
    fragColor = c * u.opacity;
}
