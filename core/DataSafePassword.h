#pragma once

#include <string>

// The tables of the data safe are encrypted. Their password is a machine
// setting (DATASAFE_PASSWORD in the machine configuration) whose default is
// the one the data safes in the field were made with. It is a secret: never
// log it or put it in a message.
inline constexpr const char* DefaultDataSafePassword = "plumbrocket";

std::string DataSafePassword();
