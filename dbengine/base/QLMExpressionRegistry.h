#pragma once

#include <memory>

class TQLMScanExpression;

// The storage and access layers build filters, Locate keys and foreign-key
// conditions as SQL expressions, but the SQL layer sits above them. It
// registers how to make an empty expression when the engine starts
// (RegisterSQLExpressions in dbengine/sql/TQLMExpression.h); the lower
// layers ask for one here.
using TQLMExpressionCreator = std::unique_ptr<TQLMScanExpression> (*)();

// Replaces the registered creator; nullptr removes it.
void RegisterExpressionCreator(TQLMExpressionCreator creator) noexcept;
// A new empty expression. Raises 11598 when no SQL layer has registered.
std::unique_ptr<TQLMScanExpression> CreateScanExpression();
