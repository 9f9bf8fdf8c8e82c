#pragma once

// The video editor log lines whose words are fixed: people and tools that read the log search for
// these exact texts, so they are neither reworded nor translated. Lines written from now on
// are English and stay at their call site.
namespace vantrel::EditorLogLines {

inline constexpr const char* compositionFrameRate = "videoComposition fps = %d (nguồn: %s)";
inline constexpr const char* exportFinished = "Xuất xong: %s";
inline constexpr const char* exportCancelled = "Người dùng huỷ xuất %s";
inline constexpr const char* exportFailed = "Xuất lỗi: %s";

} // namespace vantrel::EditorLogLines
