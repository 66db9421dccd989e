/*
 * Checks the widget theme and the small widgets built on it. It covers the fixed palette and
 * accent gradient, parsing operator colour texts with alpha, and the button style's opacity and
 * outline rules. It also checks a rendered disabled button, button and badge size hints, toggle
 * button colours, decimal integer parsing and the integer field's editing behaviour. The widget
 * tests draw real windows and wait for them to be exposed before reading pixels.
 */
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/Badge.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

using namespace dorv;

TEST(Theme, ColoursMatchThePalette) {
    struct Case {
        const QColor &colour;
        const char *hex;
    };
    const Case cases[] = {
        {Theme::bg(), "#0b0f1e"},
        {Theme::panel(), "#141a2e"},
        {Theme::panel2(), "#1b2238"},
        {Theme::border(), "#2a3350"},
        {Theme::text(), "#e8ecf5"},
        {Theme::muted(), "#8a93ae"},
        {Theme::accent(), "#12c4f8"},
        {Theme::accent2(), "#2f3be8"},
        {Theme::preview(), "#2ecc71"},
        {Theme::program(), "#e53935"},
        {Theme::warn(), "#ffb300"},
        {Theme::error(), "#ff5252"},
        {Theme::selection(), "#22304f"},
        {Theme::tileBack(), "#0a0d18"},
        {Theme::deckBack(), "#2a2d36"},
        {Theme::streaming(), "#1e5e3a"},
        {Theme::streamingBorder(), "#2ecc71"},
        {Theme::updateBanner(), "#14305a"},
    };
    // Each palette colour must match its hex name and be fully opaque.
    for (const auto &c : cases) {
        EXPECT_EQ(c.colour.name(), c.hex);
        EXPECT_EQ(c.colour.alpha(), 255);
    }
    // The gradient runs corner to corner across the given rect, from accent2 at the start to
    // accent at the end.
    QLinearGradient gradient = Theme::accentGradient(QRectF(0, 0, 100, 50));
    EXPECT_EQ(gradient.start(), QPointF(0, 0));
    EXPECT_EQ(gradient.finalStop(), QPointF(100, 50));
    EXPECT_EQ(gradient.stops().front().second, Theme::accent2());
    EXPECT_EQ(gradient.stops().back().second, Theme::accent());
    EXPECT_TRUE(QFontInfo(Theme::mono()).fixedPitch());
}

TEST(Theme, OperatorColoursKeepTheirAlpha) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<QColor> colour;
    };
    // Eight hex digits put alpha first, so "#80FF0000" is red at alpha 0x80 = 128. Six digits are
    // opaque. Names are matched after trimming spaces, "Transparent" gives white at alpha 0, five
    // digits are rejected, and nullopt gives nullopt.
    const Case cases[] = {
        {"#80FF0000", QColor(255, 0, 0, 128)},
        {"00FF00", QColor(0, 255, 0, 255)},
        {"white", QColor(255, 255, 255, 255)},
        {" Transparent ", QColor(255, 255, 255, 0)},
        {"#12345", std::nullopt},
        {"not a colour", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        auto got = colorFromArgb(c.text);
        ASSERT_EQ(got.has_value(), c.colour.has_value()) << (c.text ? *c.text : "(none)");
        if (got) {
            // rgba() includes alpha, so a colour right in RGB but wrong in alpha still fails.
            EXPECT_EQ(got->rgba(), c.colour->rgba()) << *c.text;
        }
    }
}

// The first flag is enabled and the second is hover. Disabled is 0.4 whatever the hover, enabled
// and hovered is 0.8, and enabled alone is 1.0.
TEST(DVButtonStyle, OpacityAndOutlineFollowStateAndHover) {
    EXPECT_DOUBLE_EQ(DVButtonStyle::opacity(false, false), 0.4);
    EXPECT_DOUBLE_EQ(DVButtonStyle::opacity(false, true), 0.4);
    EXPECT_DOUBLE_EQ(DVButtonStyle::opacity(true, true), 0.8);
    EXPECT_DOUBLE_EQ(DVButtonStyle::opacity(true, false), 1.0);

    // The fields are background, border, foreground, padding, minimum height and optional font.
    // The outline is the accent only when enabled and hovered, and otherwise the border colour.
    DVButtonStyle style{Theme::panel2(), Qt::red, Theme::text(), QMargins(10, 4, 10, 4), 26, std::nullopt};
    EXPECT_EQ(style.outline(true, true), Theme::accent());
    EXPECT_EQ(style.outline(true, false), QColor(Qt::red)); // disabled: never the accent
    EXPECT_EQ(style.outline(false, true), QColor(Qt::red));
}

namespace {

// Renders the widget into an image and reads the pixel at its centre.
QColor centrePixel(QWidget &widget) {
    QImage image = widget.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

// The host centre (60, 30) lies inside the button at 10..110 by 10..50, so the pixel shows the
// button's fill over the host's black.
TEST(DVButton, DisabledButtonIsDrawnAtFortyPercent) {
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    host.setPalette(palette);
    host.resize(120, 60);
    // An empty label so the centre pixel is pure background.
    DVButton button(QString(), DVButtonStyle{QColor(200, 100, 50), Qt::white, Qt::white, QMargins(), 40, std::nullopt},
                    &host);
    button.setGeometry(10, 10, 100, 40);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    QColor enabled = centrePixel(host);
    EXPECT_NEAR(enabled.red(), 200, 2);
    button.setEnabled(false);
    QColor disabled = centrePixel(host);
    // 200 × 0.4 = 80 and 100 × 0.4 = 40 over black; the tolerances absorb rounding in blending.
    EXPECT_NEAR(disabled.red(), 80, 3); // 200 x 0.4 over black
    EXPECT_NEAR(disabled.green(), 40, 3);
}

// dvSmallButton sets padding 6,1,6,1, so width is the text advance plus 6 + 6 = 12 and height is
// the text height plus 1 + 1, but never less than the 30 passed in.
TEST(DVButton, SizeHonoursPaddingAndMinimumHeight) {
    DVButton button("Salvar");
    dvSmallButton(&button, 30);
    QFontMetrics metrics(button.font());
    EXPECT_EQ(button.sizeHint().width(), metrics.horizontalAdvance("Salvar") + 12);
    EXPECT_EQ(button.sizeHint().height(), std::max(30, metrics.height() + 2));
    EXPECT_EQ(button.buttonStyle().background, Theme::panel2());
    EXPECT_EQ(button.buttonStyle().padding, QMargins(6, 1, 6, 1));
}

// Off, the toggle's style and size equal a plain panel button with the same padding and height.
// On, it takes the given background and uses the given foreground (white) as border, while its
// text stays Theme::text().
TEST(DVToggleButton, OffLooksLikeAPanelButtonAndOnTakesItsColours) {
    QMargins padding(8, 2, 8, 2);
    DVToggleButton toggle("REC", Theme::program(), Qt::white, padding, 28);
    DVButton plain("REC");
    dvButton(&plain, Theme::panel2(), Theme::border(), Theme::text(), padding, 28);

    auto same = [](const DVButtonStyle &a, const DVButtonStyle &b) {
        return a.background == b.background && a.border == b.border && a.foreground == b.foreground &&
               a.padding == b.padding && a.minHeight == b.minHeight && a.font.has_value() == b.font.has_value();
    };
    EXPECT_TRUE(same(toggle.buttonStyle(), plain.buttonStyle()));
    EXPECT_EQ(toggle.sizeHint(), plain.sizeHint());

    toggle.setOn(true);
    EXPECT_EQ(toggle.buttonStyle().background, Theme::program());
    EXPECT_EQ(toggle.buttonStyle().border, QColor(Qt::white));
    EXPECT_EQ(toggle.buttonStyle().foreground, Theme::text());
}

// parseInteger accepts one optional sign, then ASCII decimal digits within int64 range. 2^63 =
// 9223372036854775808 overflows and is rejected, and so are spaces, decimals, doubled signs and
// full-width digits.
TEST(DVIntField, ParsesDecimalIntegersOnly) {
    struct Case {
        const char *text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"42", 42},
        {"+42", 42},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"12a", std::nullopt},
        {" 12", std::nullopt},
        {"1.5", std::nullopt},
        {"１２", std::nullopt}, // full-width digits are not decimal digits here
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseInteger(c.text), c.value) << c.text;
}

// The field starts at 25 and is 80 wide. Only changes of value are reported, so typing "+" (still
// 25) and clearing (value kept at 31) add nothing, and invalid text keeps the last value.
TEST(DVIntField, TypingUpdatesTheValueAndKeepsTheOperatorsSpelling) {
    DVIntField field(25, 80);
    std::vector<std::int64_t> reported;
    field.onValueChanged([&](std::int64_t v) { reported.push_back(v); });
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    EXPECT_EQ(field.text(), "25");

    field.setCursorPosition(0);
    QTest::keyClicks(&field, "+"); // "+25": the same number
    EXPECT_EQ(field.text(), "+25");
    EXPECT_EQ(field.value(), 25);

    field.end(false);
    QTest::keyClicks(&field, "0"); // "+250"
    EXPECT_EQ(field.value(), 250);
    QTest::keyClicks(&field, "x"); // "+250x": not a number, the value stays
    EXPECT_EQ(field.value(), 250);

    // Surrounding whitespace is accepted here, unlike parseInteger's " 12". Setting this text
    // reports 31 as an edit.
    field.setText("  31\t");
    EXPECT_EQ(field.value(), 31);
    field.clear();
    EXPECT_EQ(field.value(), 31);
    EXPECT_EQ(reported, (std::vector<std::int64_t>{250, 31}));

    // setValue keeps the operator's spelling when it already means the value, and otherwise writes
    // plain decimal without reporting.
    field.setText("+031");
    field.setValue(31); // the text already means 31: kept
    EXPECT_EQ(field.text(), "+031");
    field.setValue(-4); // another number from outside: plain decimal text
    EXPECT_EQ(field.text(), "-4");
    EXPECT_EQ(field.value(), -4);
    EXPECT_EQ(field.width(), 80);
    EXPECT_EQ(reported.back(), 31); // changes from outside are not reported as edits
}

// The badge font is bold at the pixel size passed in (10). The size hint is the text advance plus
// 10 and the text height plus 2.
TEST(Badge, SizeIsTheTextPlusItsPadding) {
    Badge badge("AO VIVO", Theme::program(), Qt::white, 10);
    QFontMetrics metrics(badge.font());
    EXPECT_TRUE(badge.font().bold());
    EXPECT_EQ(badge.font().pixelSize(), 10);
    EXPECT_EQ(badge.sizeHint(), QSize(metrics.horizontalAdvance("AO VIVO") + 10, metrics.height() + 2));
}
