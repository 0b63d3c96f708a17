#pragma once

#include "dbengine/base/TQLMVariant.h"

#include <string>

// A value bound to a SQL statement by name. The lexer copies the value into
// each token that names the parameter, so the value never becomes SQL text.
//
// Stream form: the name's length (int32), the name's bytes, then the value in
// TQLMVariant's stream form.
class TQLMSQLParam : public TQLMVariant {
public:
    TQLMSQLParam() = default;

    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) const override;
    // Takes the value of any variant, and the name too when the source is a
    // parameter.
    void Assign(const TQLMVariant& source, bool copyData = true) override;

    const std::string& Name() const noexcept { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

private:
    std::string name_;
};
