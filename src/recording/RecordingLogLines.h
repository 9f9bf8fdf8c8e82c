#pragma once

// The recorder log lines whose words are fixed: people and tools that read the log search for
// these exact texts, so they are neither reworded nor translated. Lines written from now on
// are English and stay at their call site.
namespace vantrel::RecordingLogLines {

inline constexpr const char* noInputMonitoring = "Chưa có quyền Input Monitoring — con trỏ/zoom sẽ không bám chuột.";
inline constexpr const char* frameSizeDiffers = "cỡ frame nguồn %1x%2 khác cỡ phân giải %3x%4";
inline constexpr const char* started = "[Recording] bắt đầu →";
inline constexpr const char* startFailed = "[Recording] lỗi start:";
inline constexpr const char* paused = "Tạm dừng ghi tại %1";
inline constexpr const char* resumed = "Tiếp tục ghi tại %1";
inline constexpr const char* saved = "[Recording] đã lưu →";
inline constexpr const char* noVideoFrames = "bản ghi không có frame hình (%1 frame bị từ chối) → %2";
inline constexpr const char* endedWithoutFile = "phiên ghi kết thúc mà không tạo được file: %1";
inline constexpr const char* discarded = "[Recording] đã huỷ + xoá →";
inline constexpr const char* discardedNotDeleted = "Không xoá được file bản ghi huỷ: %1";

} // namespace vantrel::RecordingLogLines
