#include "platform/FontSubstitutes.h"

#include <QFont>
#include <QRawFont>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

QString drawnFace(const QString& family)
{
    return QRawFont::fromFont(QFont(family)).familyName();
}

TEST(FontSubstitutesTest, AFamilyNamedInTheFileDrawsInItsStandIn)
{
    // A family nothing on the machine carries, so only this file can give it a face.
    const QString family = QStringLiteral("Vantrel Stand-In Check");
    ASSERT_TRUE(FontSubstitutes::install(R"(<?xml version="1.0"?>
<fontconfig>
  <alias binding="same"><family>Vantrel Stand-In Check</family><accept><family>PT Mono</family></accept></alias>
</fontconfig>
)"));
    EXPECT_EQ(drawnFace(family), QStringLiteral("PT Mono"));
}

TEST(FontSubstitutesTest, AFaultyFileIsRefusedAndChangesNothing)
{
    // The first rule is sound and the second cut off: none of it may take effect.
    const auto installed = FontSubstitutes::install(R"(<?xml version="1.0"?>
<fontconfig>
  <alias binding="same"><family>Vantrel Faulty Check</family><accept><family>PT Mono</family></accept></alias>
  <alias binding="same"><family>Vantrel
)");
    ASSERT_FALSE(installed);
    EXPECT_FALSE(installed.error().isEmpty());
    EXPECT_NE(drawnFace(QStringLiteral("Vantrel Faulty Check")), QStringLiteral("PT Mono"));
}

} // namespace
} // namespace vantrel
