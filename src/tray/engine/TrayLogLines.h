#pragma once

// The stitch tray log lines whose words are fixed: people and tools that read the log search for
// these exact texts, so they are neither reworded nor translated. Lines written from now on
// are English and stay at their call site.
namespace vantrel::TrayLogLines {

inline constexpr const char* documentUnreadable = "khay: không đọc được tray.json —";
inline constexpr const char* imageDropped = "khay: bỏ ảnh thiếu/hỏng";
inline constexpr const char* restored = "khay: khôi phục %1/%2 ảnh";
inline constexpr const char* saveFailed = "khay: lưu thất bại —";
inline constexpr const char* importSkipped = "nhập ảnh: bỏ qua %1 — %2";

} // namespace vantrel::TrayLogLines
