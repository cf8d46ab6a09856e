// The scene composer: the same options make the same scene, codes lie inside the frame without
// overlap, and the expected data follow the symbologies' rules.
#include <gtest/gtest.h>

#include <cmath>

#include "scripts/scenegen/scenegen.h"

namespace {

using scenegen::Symbology;

TEST(SceneComposer, SameOptionsSameScene) {
    const scenegen::Scene a = scenegen::MakeScene(scenegen::Preset("hd20", 5));
    const scenegen::Scene b = scenegen::MakeScene(scenegen::Preset("hd20", 5));
    const scenegen::Scene c = scenegen::MakeScene(scenegen::Preset("hd20", 6));
    EXPECT_TRUE(a.grey == b.grey);
    EXPECT_EQ(scenegen::ExpectedText(a), scenegen::ExpectedText(b));
    EXPECT_FALSE(a.grey == c.grey);
}

TEST(SceneComposer, PresetsPlaceEveryCodeInsideTheFrameApart) {
    for (const std::string &name : scenegen::PresetNames()) {
        const scenegen::SceneOptions o = scenegen::Preset(name, 1);
        const scenegen::Scene s = scenegen::MakeScene(o);
        EXPECT_EQ(static_cast<int>(s.codes.size()), o.codeCount) << name;
        EXPECT_EQ(s.grey.size(), static_cast<size_t>(s.width) * s.height) << name;
        for (size_t i = 0; i < s.codes.size(); ++i) {
            double cx = 0, cy = 0;
            for (const scenegen::Point &p : s.codes[i].corners) {
                EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < s.width && p.y < s.height) << name << " code " << i;
                cx += p.x / 4, cy += p.y / 4;
            }
            // No other code's centre lies within this code's circumscribed half-diagonal.
            const auto &q = s.codes[i].corners;
            const double r = std::hypot(q[2].x - q[0].x, q[2].y - q[0].y) / 2;
            for (size_t j = 0; j < s.codes.size(); ++j) {
                if (j == i) continue;
                double dx = 0, dy = 0;
                for (const scenegen::Point &p : s.codes[j].corners) dx += p.x / 4, dy += p.y / 4;
                EXPECT_GT(std::hypot(dx - cx, dy - cy), 0.5 * r) << name << " codes " << i << " and " << j;
            }
        }
    }
}

TEST(SceneComposer, ExpectedDataFollowTheSymbologies) {
    struct Case {
        Symbology sym;
        std::string content, data, aim;
        char type;
    } cases[] = {
        {Symbology::kEan13, "400638133393", "4006381333931", "]E0", 'D'},
        {Symbology::kEan8, "9638507", "96385074", "]E4", 'C'},
        {Symbology::kUpcA, "03600029145", "036000291452", "]E0", 'F'},
        {Symbology::kUpcE, "123456", "01234565", "]E0", 'E'},
        {Symbology::kGs1_128, "[01]09501101530003[10]AB[17]251231", "\x81" "0109501101530003" "10AB\x1d" "17251231", "]C1", 'B'},
        {Symbology::kGs1DataMatrix, "[01]09501101530003[17]251231", "010950110153000317251231", "]d2", 'V'},
        {Symbology::kCode39, "ABC123", "ABC123", "]A0", 'I'},
        {Symbology::kCode128, "Ab-12", "Ab-12", "]C0", 'A'},
    };
    for (const Case &c : cases) {
        scenegen::SceneOptions o;
        o.width = 1024, o.height = 768, o.codeCount = 0;
        scenegen::CodeSpec spec;
        spec.symbology = c.sym, spec.content = c.content;
        o.codes = {spec};
        const scenegen::Scene s = scenegen::MakeScene(o);
        ASSERT_EQ(s.codes.size(), 1u) << c.content;
        EXPECT_EQ(s.codes[0].data, c.data) << c.content;
        EXPECT_EQ(std::string("]") + s.codes[0].aimCode + s.codes[0].aimModifier, c.aim) << c.content;
        EXPECT_EQ(s.codes[0].type, c.type) << c.content;
    }
}

TEST(SceneComposer, RefusesWhatItCannotMake) {
    scenegen::SceneOptions o;
    o.width = 8;
    EXPECT_THROW(scenegen::MakeScene(o), std::invalid_argument);
    scenegen::SceneOptions bad;
    scenegen::CodeSpec spec;
    spec.symbology = Symbology::kEan13, spec.content = "not digits";
    bad.codes = {spec};
    EXPECT_THROW(scenegen::MakeScene(bad), std::invalid_argument);
    EXPECT_THROW(scenegen::Preset("nope"), std::invalid_argument);
}

TEST(SceneComposer, ColourFramesAndJpeg) {
    scenegen::SceneOptions o;
    o.colour = true;
    const scenegen::Scene s = scenegen::MakeScene(o);
    ASSERT_EQ(s.bgr.size(), s.grey.size() * 3);
    const std::vector<uint8_t> jpeg = scenegen::EncodeJpeg(s.bgr.data(), s.width, s.height, 3, 90);
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_TRUE(scenegen::EncodeJpeg(nullptr, 10, 10, 1, 90).empty());
    EXPECT_TRUE(scenegen::EncodeJpeg(s.grey.data(), s.width, s.height, 2, 90).empty());
}

} // namespace
