#pragma once

// The screen capture log lines whose words are fixed: people and tools that read the log search for
// these exact texts, so they are neither reworded nor translated. Lines written from now on
// are English and stay at their call site.
namespace vantrel::CaptureLogLines {

inline constexpr const char* firstFrameNotPrimed = "không mồi được frame đầu: %1";
inline constexpr const char* firstFramePrimed = "mồi frame đầu bằng ảnh tĩnh (stream chưa giao frame nào)";

} // namespace vantrel::CaptureLogLines
