#pragma once
// The user's folders as the desktop names them (XDG user-dirs), else the home folder.
#include <filesystem>

namespace orvane {

std::filesystem::path home_folder();
std::filesystem::path documents_folder();
std::filesystem::path pictures_folder();

}  // namespace orvane
