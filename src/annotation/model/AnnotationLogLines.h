#pragma once

// The annotation log lines whose words are fixed: people and tools that read the log search for
// these exact texts, so they are neither reworded nor translated. Lines written from now on
// are English and stay at their call site.
namespace vantrel::AnnotationLogLines {

inline constexpr const char* flatteningFailed = "bake chú thích thất bại (ImageRenderer trả nil)";

} // namespace vantrel::AnnotationLogLines
