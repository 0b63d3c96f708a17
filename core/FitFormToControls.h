#pragma once

class TForm;

// Sizes the form around its visible controls: the right and bottom margins
// become the left and top margins plus 10 pixels.
void FitFormToControls(TForm& form);
