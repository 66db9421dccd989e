layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;

out vec3 vNormal;
out vec2 vTexcoord;

void main() {
    vec4 clip = u.mvp * vec4(position, 1.0);
    // The matrix puts depth 0 at the near plane and 1 at the far one; GL clips z within -w...w.
    clip.z = 2.0 * clip.z - clip.w;
    gl_Position = clip;
    vNormal = normal;
    vTexcoord = texcoord;
}
