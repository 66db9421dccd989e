// The GPU test path: a 3.3 core context offscreen, a framebuffer drawn by a shader, pixels read back.
#include "studio/GlTestContext.h"

#include <QOpenGLExtraFunctions>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Compiles one shader and records a failed compile as a test failure but still returns the handle,
// so the link check at the caller fails too.
GLuint compile(QOpenGLExtraFunctions *gl, GLenum type, const char *source) {
    GLuint shader = gl->glCreateShader(type);
    gl->glShaderSource(shader, 1, &source, nullptr);
    gl->glCompileShader(shader);
    GLint ok = 0;
    gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok);
    return shader;
}

} // namespace

TEST(GlSmoke, DrawsIntoAFramebufferAndReadsPixelsBack) {
    dorv::test::GlTestContext context;
    // If no offscreen context can be made, the test stops and why() gives the reason.
    ASSERT_TRUE(context.valid()) << context.why();
    auto *gl = context.gl();

    const int width = 8, height = 4;
    GLuint texture = 0, fbo = 0, vao = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // The texture has storage but no data; the clear below fills it.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glGenFramebuffers(1, &fbo);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Drawing into an incomplete framebuffer would be invalid, so completeness is checked first.
    ASSERT_EQ(gl->glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

    // A full-screen triangle whose colour is red on the left half and blue on the right half.
    const char *vertex = R"(#version 330 core
        const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
        void main() { gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0); })";
    // gl_FragCoord.x is a pixel centre, 0.5 to 7.5, so with halfWidth 4 the columns 0..3 are red
    // and 4..7 blue.
    const char *fragment = R"(#version 330 core
        uniform float halfWidth;
        out vec4 colour;
        void main() { colour = gl_FragCoord.x < halfWidth ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 0.0, 1.0, 1.0); })";
    GLuint program = gl->glCreateProgram();
    gl->glAttachShader(program, compile(gl, GL_VERTEX_SHADER, vertex));
    gl->glAttachShader(program, compile(gl, GL_FRAGMENT_SHADER, fragment));
    gl->glLinkProgram(program);
    GLint linked = 0;
    gl->glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked);

    // A core profile needs a bound vertex array even though the shader reads no attributes.
    gl->glGenVertexArrays(1, &vao);
    gl->glBindVertexArray(vao);
    gl->glViewport(0, 0, width, height);
    // Green matches neither expected colour, so any pixel the triangle misses fails the check.
    gl->glClearColor(0, 1, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glUseProgram(program);
    gl->glUniform1f(gl->glGetUniformLocation(program, "halfWidth"), width / 2.0f);
    gl->glDrawArrays(GL_TRIANGLES, 0, 3);

    std::vector<unsigned char> pixels(width * height * 4);
    // glReadPixels returns rows bottom first, which does not matter here because every row is
    // expected to be identical.
    gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(gl->glGetError(), GLenum(GL_NO_ERROR));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char *p = &pixels[(y * width + x) * 4];
            std::array<int, 4> got{p[0], p[1], p[2], p[3]};
            std::array<int, 4> want =
                x < width / 2 ? std::array<int, 4>{255, 0, 0, 255} : std::array<int, 4>{0, 0, 255, 255};
            EXPECT_EQ(got, want) << "pixel " << x << "," << y;
        }

    gl->glDeleteProgram(program);
    gl->glDeleteVertexArrays(1, &vao);
    gl->glDeleteFramebuffers(1, &fbo);
    gl->glDeleteTextures(1, &texture);
}
