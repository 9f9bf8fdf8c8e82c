#pragma once

// The export log lines whose words are fixed: people and tools that read the log search for
// these exact texts, so they are neither reworded nor translated. Lines written from now on
// are English and stay at their call site.
namespace vantrel::ExportLogLines {

inline constexpr const char* exportStarted = "Xuất %s %ld×%ld ← canvas %ld×%ld, %ld clip / %ld nguồn, compositor=%d";
inline constexpr const char* noPixelBuffer = "renderContext không cấp được pixel buffer";

} // namespace vantrel::ExportLogLines
