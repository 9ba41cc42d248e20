/*
 * Hardens the current process in steps: four mitigation policies in either mode, then a new access
 * list on the process itself in service mode. A refused policy does not stop the steps after it.
 * Each outcome sets a flag in the report and each error adds a text to its failures, so the report
 * is where a caller learns what took effect.
 */
#include "guard/hardening.hpp"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "sys/error_text.hpp"

namespace quorv::guard {
namespace {

// Appends "<label> : <message>" when the step failed; true when it succeeded.
bool record_hardening_failure(std::vector<std::string>& failures, const char* label, bool ok, DWORD error) {
  if (!ok) failures.push_back(std::string(label) + " : " + sys::system_message(error));
  return ok;
}

// The size passed to the system comes from the deduced type, so kind and policy must belong
// together; the compiler does not check the pair.
template <class Policy>
bool apply_mitigation(std::vector<std::string>& failures, const char* label, PROCESS_MITIGATION_POLICY kind,
                      Policy policy) {
  const bool ok = SetProcessMitigationPolicy(kind, &policy, sizeof(policy));
  // GetLastError is read at once, before another call can replace the code, and only on failure,
  // since success may leave an old code behind.
  return record_hardening_failure(failures, label, ok, ok ? 0 : GetLastError());
}

}  // namespace

HardeningReport harden_process(bool service_mode) {
  HardeningReport report;

  PROCESS_MITIGATION_DYNAMIC_CODE_POLICY dynamic_code{};
  dynamic_code.Flags = 1;  // prohibit dynamic code
  report.dynamic_code = apply_mitigation(report.failures, "code dynamique", ProcessDynamicCodePolicy, dynamic_code);

  PROCESS_MITIGATION_EXTENSION_POINT_DISABLE_POLICY extension_points{};
  extension_points.Flags = 1;
  report.extension_points =
      apply_mitigation(report.failures, "points d'extension", ProcessExtensionPointDisablePolicy, extension_points);

  PROCESS_MITIGATION_IMAGE_LOAD_POLICY image_load{};
  image_load.Flags = 7;  // no remote images, no low-label images, System32 first
  report.image_load = apply_mitigation(report.failures, "chargement d'images", ProcessImageLoadPolicy, image_load);

  PROCESS_MITIGATION_STRICT_HANDLE_CHECK_POLICY strict_handles{};
  strict_handles.Flags = 3;  // raise on an invalid handle, permanently
  report.strict_handles =
      apply_mitigation(report.failures, "handles stricts", ProcessStrictHandleCheckPolicy, strict_handles);

  if (!service_mode) {
    report.console_mode = true;
    return report;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProcessSddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    report.failures.push_back("droits du processus : " + sys::system_message(GetLastError()));
    return report;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // This value remains if the descriptor yields no access list, so that case is recorded as a
  // failure.
  DWORD status = ERROR_INVALID_SECURITY_DESCR;
  if (GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present)
    status = SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                             nullptr);
  // The dacl pointer leads into the descriptor, which can be freed only once SetSecurityInfo has
  // used it. The error is already kept in status, so LocalFree cannot disturb it.
  LocalFree(descriptor);
  report.process_rights =
      record_hardening_failure(report.failures, "droits du processus", status == ERROR_SUCCESS, status);
  return report;
}

}  // namespace quorv::guard
