#pragma once

// The video writer log lines whose words are fixed: people and tools that read the log search for
// these exact texts, so they are neither reworded nor translated. Lines written from now on
// are English and stay at their call site.
namespace vantrel::MediaLogLines {

inline constexpr const char* finishFailed = "finishWriting thất bại: ";
inline constexpr const char* unknownError = "lỗi không rõ";
inline constexpr const char* audioTimeNotShifted = "[VideoWriter] không dời được PTS audio → bỏ mẫu";
inline constexpr const char* sessionEndedEmpty = "phiên ghi kết thúc mà không có mẫu nào → huỷ writer, không tạo file";

} // namespace vantrel::MediaLogLines
