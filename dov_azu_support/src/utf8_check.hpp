#pragma once
// Kept so the library's own sources need not change their includes.
#include "dov_azu_support/utf8_check.hpp"
