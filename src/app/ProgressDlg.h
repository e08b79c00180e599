#pragma once

// The progress dialog of long exchanges with the heater: not modal, so that the main window stays
// usable (its controls start nothing while the exchange holds the heater) and its close reaches
// it; Cancel only marks the exchange as cancelled for its next pass. It lives exactly as long as
// its exchange: Escape and the title bar's close act as Cancel and leave it on screen until the
// exchange has ended.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class TdlgProgress : public QDialog {
public:
    explicit TdlgProgress(QWidget *Owner);

    QLabel *Label1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *btnCancel = nullptr;
    bool Cancelled = false;

    void btnCancelClick();
    void reject() override;
};
