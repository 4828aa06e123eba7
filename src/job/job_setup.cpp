#include "job/job_setup.h"

#include "platform/utf8_path.h"

namespace qv {

std::variant<PreparedJob, SetupError> PrepareJobSetup(const std::filesystem::path& settingsFile,
                                                      const SetupOverrides& overrides,
                                                      const std::filesystem::path& pageFile) {
  const RegisterSettings settings = LoadRegisterSettings(settingsFile);
  SetupError error;
  error.origin = overrides.origin.value_or(settings.origin);
  if (error.origin.empty()) return error;
  const std::optional<std::string> origin = NormalizeOrigin(error.origin, &error.originProblem);
  if (!origin) {
    error.fault = SetupError::Fault::OriginInvalid;
    error.storedAsUtf8 = !overrides.origin && LooksLikeUtf8(settings.origin);
    return error;
  }
  error.caFile =
      overrides.caFile ? *overrides.caFile : CaFileBesideSettings(settings.caFile, settingsFile);
  if (!CheckCaFile(error.caFile, &error.caFileProblem)) {
    error.fault = SetupError::Fault::CaFileInvalid;
    error.storedAsUtf8 = !overrides.caFile && LooksLikeUtf8(settings.caFile);
    return error;
  }

  PreparedJob prepared;
  prepared.setup.pageFile = pageFile;
  prepared.setup.origin = *origin;
  prepared.setup.retries = overrides.retries.value_or(settings.retries);
  prepared.transport.origin = *origin;
  prepared.transport.caFile = PathUtf8(error.caFile);
  return prepared;
}

}  // namespace qv
