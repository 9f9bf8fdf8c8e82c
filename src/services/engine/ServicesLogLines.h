#pragma once

// The usage statistics, crash reports and updates log lines whose words are fixed: people and tools that read the log search for
// these exact texts, so they are neither reworded nor translated. Lines written from now on
// are English and stay at their call site.
namespace vantrel::ServicesLogLines {

inline constexpr const char* payloadNotEncoded = "không encode được payload: %1";
inline constexpr const char* sendFailed = "không gửi được %1 event: %2";
inline constexpr const char* validationAnswer = "kiểm tra payload (%1): %2";
inline constexpr const char* sendRejected = "GA4 trả về %1 cho %2 event";
inline constexpr const char* notificationPermissionFailed = "Xin quyền thông báo lỗi: %s";
inline constexpr const char* notificationPermissionDenied = "Không có quyền thông báo — chỉ hiện badge trong app.";
inline constexpr const char* updateNotificationFailed = "Gửi thông báo cập nhật lỗi: %s";
inline constexpr const char* crashesDelivered = "bản ghi crash giao %ld crash diagnostic";

} // namespace vantrel::ServicesLogLines
