/*
 * Copies one backup-settings group into another, deep-copying the owned crypto group through its
 * own Assign.
 */
#include "dbengine/access/TQLMBackupParamsEditor.h"

void TQLMBackupParamsEditor::Assign(const TQLMBackupParamsEditor& source) {
    if (&source == this)
        return;
    algorithm_ = source.algorithm_;
    mode_ = source.mode_;
    cryptoParams_.Assign(source.cryptoParams_);
    description_ = source.description_;
    blockSize_ = source.blockSize_;
}
