/*
 * Builds a TOBLOB constant: the constructor decodes the statement text once, as hex or MIME
 * Base64, into the node's result, and GetValue returns that same result on every evaluation.
 */
#include "dbengine/sql/TQLMExprNodeBLOBFunction.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMTextEncoding.h"
#include "dbengine/sql/QLMExprOperators.h"

TQLMExprNodeBLOBFunction::TQLMExprNodeBLOBFunction(uint8_t op, const std::string& text,
                                                   TBLOBTextFormat format)
    : TQLMExprNode(op, false, false) {
    if (op != eoToBlob)
        throw EQLMException::CreateFmt(11343, "Unknown operator: '%s'", {ExprOperatorName(op)});
    TQLMMemoryBlock bytes;
    try {
        // Any decoding failure is rethrown as error 11344, which carries the text and the numeric
        // format.
        bytes = format == btfHex ? DecodeHexToBuffer(text) : DecodeMIME64ToBuffer(text);
    } catch (const Exception&) {
        throw EQLMException::CreateFmt(11344,
                                       "Error - cannot convert BLOB value \"%s\", format = %d",
                                       {text, static_cast<int>(format)});
    }
    result_.Clear(bftBlob);
    // When the decoded buffer tests false, the result stays the BLOB-typed null set by Clear.
    if (bytes)
        result_.SetBuffer(bytes.Get(), bytes.Size(), bftBlob, true);
}

int TQLMExprNodeBLOBFunction::GetDataType() {
    return aftBlob;
}
