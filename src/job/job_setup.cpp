/*
 * Validates the register's origin and CA file, and builds a job's setup from the stored settings
 * plus a front end's overrides. CheckConnection tests the origin first and the CA file only when
 * the origin passes. PrepareJobSetup reloads the settings file on every call, takes each value
 * from its override or from the settings, and runs the check. On failure it also notes whether the
 * bad value came from the file and looks saved as UTF-8.
 */
#include "job/job_setup.h"

#include "platform/utf8_path.h"

namespace qv {

std::variant<CheckedConnection, SetupError> CheckConnection(std::string_view origin,
                                                            const std::filesystem::path& caFile) {
  SetupError error;
  error.origin = std::string(origin);
  error.caFile = caFile;
  // An empty origin returns the error with its default fault, OriginNotSet.
  if (origin.empty()) return error;
  std::optional<std::string> normalized = NormalizeOrigin(origin, &error.originProblem);
  if (!normalized) {
    error.fault = SetupError::Fault::OriginInvalid;
    return error;
  }
  if (!CheckCaFile(caFile, &error.caFileProblem)) {
    error.fault = SetupError::Fault::CaFileInvalid;
    return error;
  }
  return CheckedConnection{std::move(*normalized), caFile};
}

std::variant<PreparedJob, SetupError> PrepareJobSetup(const std::filesystem::path& settingsFile,
                                                      const SetupOverrides& overrides,
                                                      const std::filesystem::path& pageFile) {
  const RegisterSettings settings = LoadRegisterSettings(settingsFile);
  std::variant<CheckedConnection, SetupError> checked = CheckConnection(
      overrides.origin.value_or(settings.origin),
      overrides.caFile ? *overrides.caFile : CaFileBesideSettings(settings.caFile, settingsFile));
  if (auto* error = std::get_if<SetupError>(&checked)) {
    // A value that fails and reads as UTF-8 says how the file was saved.
    if (error->fault == SetupError::Fault::OriginInvalid) {
      // Only a value read from the settings file is flagged, never an overridden one. For
      // OriginNotSet the flag stays false.
      error->storedAsUtf8 = !overrides.origin && LooksLikeUtf8(settings.origin);
    } else if (error->fault == SetupError::Fault::CaFileInvalid) {
      error->storedAsUtf8 = !overrides.caFile && LooksLikeUtf8(settings.caFile);
    }
    return std::move(*error);
  }
  CheckedConnection& connection = std::get<CheckedConnection>(checked);

  PreparedJob prepared;
  prepared.setup.pageFile = pageFile;
  prepared.setup.origin = connection.origin;
  prepared.setup.retries = overrides.retries.value_or(settings.retries);
  // setup.origin is copied above before the transport takes the string by move; the other order
  // would leave setup.origin empty.
  prepared.transport.origin = std::move(connection.origin);
  prepared.transport.caFile = PathUtf8(connection.caFile);
  return prepared;
}

}  // namespace qv
