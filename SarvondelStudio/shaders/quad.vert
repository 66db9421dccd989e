// One quad drawn as a strip of four vertices: bit 0 of the vertex id picks the right edge, bit 1
// the bottom edge. The texture corner follows the orientation code, so an output slice can be
// turned and mirrored without extra geometry.
out vec2 texCoord;

void main() {
    bool right = (gl_VertexID & 1) != 0;
    bool bottom = (gl_VertexID & 2) != 0;
    gl_Position = vec4(right ? u.dst.z : u.dst.x, bottom ? u.dst.w : u.dst.y, 0.0, 1.0);

    bool sx = u.orient >= 4 ? !right : right;
    bool sy = bottom;
    bool cu;
    bool cv;
    int turns = u.orient & 3;
    if (turns == 0) {
        cu = sx;
        cv = sy;
    } else if (turns == 1) {
        cu = sy;
        cv = !sx;
    } else if (turns == 2) {
        cu = !sx;
        cv = !sy;
    } else {
        cu = !sy;
        cv = sx;
    }
    texCoord = vec2(cu ? u.uv.z : u.uv.x, cv ? u.uv.w : u.uv.y);
}
