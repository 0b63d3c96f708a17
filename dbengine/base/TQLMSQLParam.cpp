/*
 * Reads and writes a parameter as the name's length and bytes followed by the inherited variant
 * form, and copies the name on Assign only from another parameter.
 */
#include "dbengine/base/TQLMSQLParam.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMStream.h"

void TQLMSQLParam::LoadFromStream(TQLMStream& stream) {
    int32_t length = 0;
    ReadBufferExact(&length, 4, stream, 11190);
    // A damaged length must not allocate more than the stream can hold.
    const int64_t left = stream.GetSize() - stream.Position();
    if (length < 0 || length > left)
        throw EQLMException::CreateFmt(11191,
                                       "Cannot read from stream. Position = %d, Stream size = %d, "
                                       "Block size = %d, Bytes Read = %d",
                                       {stream.Position(), stream.GetSize(), length, 0});
    std::string name(static_cast<size_t>(length), '\0');
    ReadBufferExact(name.data(), length, stream, 11191);
    TQLMVariant::LoadFromStream(stream);
    // The name is stored only after the value has loaded, so if either read throws, name_ keeps
    // its old text.
    name_ = std::move(name);
}

void TQLMSQLParam::SaveToStream(TQLMStream& stream) const {
    const int32_t length = static_cast<int32_t>(name_.size());
    WriteBufferExact(&length, 4, stream, 11192);
    WriteBufferExact(name_.data(), length, stream, 11193);
    TQLMVariant::SaveToStream(stream);
}

void TQLMSQLParam::Assign(const TQLMVariant& source, bool copyData) {
    TQLMVariant::Assign(source, copyData);
    if (const auto* param = dynamic_cast<const TQLMSQLParam*>(&source))
        name_ = param->name_;
}
