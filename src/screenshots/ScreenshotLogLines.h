#pragma once

// The screenshot log lines whose words are fixed: people and tools that read the log search for
// these exact texts, so they are neither reworded nor translated. Lines written from now on
// are English and stay at their call site.
namespace vantrel::ScreenshotLogLines {

inline constexpr const char* overlayCancelled = "overlay huỷ";
inline constexpr const char* captureBusy = "bỏ qua yêu cầu chụp: đang có phiên chụp khác";
inline constexpr const char* captureStarted = "bắt đầu chụp target=%1";
inline constexpr const char* captureFailed = "chụp lỗi: %1";
inline constexpr const char* delayScheduled = "hẹn giờ chụp %1s";
inline constexpr const char* delayCancelled = "huỷ chụp trong lúc đếm ngược";
inline constexpr const char* windowClicked = "click cửa sổ id=%1 app=%2 frame=%3";
inline constexpr const char* noWindowAtClick = "click cửa sổ: không tìm thấy cửa sổ tại %1";
inline constexpr const char* cardSaveFailed = "thẻ preview: lưu ảnh lỗi — %1";
inline constexpr const char* captured = "chụp OK %1x%2";
inline constexpr const char* fallingBackToArea = "target chính lỗi: %1 → fallback vùng %2";
inline constexpr const char* areaCaptured = "fallback vùng OK %1x%2";
inline constexpr const char* areaFailed = "fallback vùng lỗi: %1";

} // namespace vantrel::ScreenshotLogLines
