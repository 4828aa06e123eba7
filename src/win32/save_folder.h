// The folder the save dialog opens in. Without one the dialog would open in
// the folder last browsed by any file dialog of the program (the CA file's,
// for one), so the output would land beside the certificate.
#pragma once

#include <filesystem>

namespace qv::win {

// The folder of `previousOutput` when that folder still exists, else the
// user's Documents folder; empty when neither is known.
std::filesystem::path SaveDialogFolder(const std::filesystem::path& previousOutput);

// The user's Documents folder; empty when the system names none.
std::filesystem::path DocumentsFolder();

}  // namespace qv::win
