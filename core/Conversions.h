#pragma once

#include <cstdint>
#include <string>

// Day counts from 0001-01-01 (values above 219,366) to date-times and back;
// values already on the other scale pass unchanged.
double DayNumberToDateTime(double value);
double DateTimeToDayNumber(double value);

// Splits the absolute value of an angle into degrees, minutes and seconds.
void DegreesToDMS(int32_t& degrees, int32_t& minutes, float& seconds, double value);

// Converts a number text. On a machine whose number format wants a decimal
// comma (the program-wide comma-decimal flag) the first '.' is read as ','.
// Raises EConvertError for a malformed text.
double StrToFloatLocal(const std::string& text);
