// The program's one window: the form from MainUnit.ui as the controller's
// view, its controls placed by the shared layout.
#pragma once

#include "display/Canvas.h"
#include "window/MainController.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace Ui {
class TMainForm;
}
class QCheckBox;
class QPushButton;
class TCheckWindow;
class QLabel;
class QLineEdit;
class TCaptionLabel;
class TPaintBox;
class TTrendWindow;

// The event type that carries the refresh message in this toolkit.
QEvent::Type DataReadyEvent();

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // Options: the program's (TProgramOptions), for its check window.
    explicit TMainForm(QWidget *Parent = nullptr, const TProgramOptions &Options = {});
    ~TMainForm() override;

    TCaptionLabel *ErrLabel;
    QWidget *Panel1;
    QCheckBox *TestCheck;
    TPaintBox *ResultPaint;
    QLabel *Label1;
    QLineEdit *BreakDetectEdit;
    // Beyond the form, under the Run box: the stream's health, the
    // "Chec&k..." button and the "Re&cord" box.
    QLabel *HealthLabel;
    QPushButton *CheckButton;
    QCheckBox *RecordCheck;

    void ResultPaintPaint(TCanvas &Canvas);

    // What the window does: the Run click (TestCheckClick), the refresh
    // (WMDataReady), creation and destruction (FormCreate, FormDestroy).
    TMainController &Controller() { return *controller_; }
    // The open trend windows, in the order they were opened.
    std::vector<TTrendWindow *> TrendWindows() const;
    // The check window while it is open, else null.
    TCheckWindow *CheckWindow() const;

protected:
    bool event(QEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;

private:
    // Every control where the shared layout puts it for this size.
    void LayOut();
    QTimer &TimerOf(TViewTimer Which);
    void ShowHealthText();
    QWidget *ControlOf(TFormControl Control) const;

    std::unique_ptr<Ui::TMainForm> ui_;
    QTimer frameTimer_, healthTimer_;
    QString healthText_;  // the whole line, shown as far as it fits
    // The controller's view of this window.
    class TView;
    std::unique_ptr<TView> view_;
    std::unique_ptr<TMainController> controller_;
};

extern TMainForm *MainForm;

// Centres Form on a screen whose available area is Available; a window larger
// than the area is moved inside it and made to fit, its grid re-laid as on
// any resize.
void PlaceOnScreen(QWidget &Form, const QRect &Available);

// Moves Window, not shown yet, beside Main as the Index-th trend window open,
// inside the available area of Main's screen, made smaller where it does not
// fit there.
void PlaceBeside(QWidget &Window, const QWidget &Main, int Index);

// The window's font: 8 points, from a family whose digits are narrow enough
// for a value such as 1234.6 to fit its cell at the design size.
TFont MainFormFontDescription();
QFont MainFormFont();
// How the grid is drawn in Colours: the window's font, the button face and
// its text.
TGridStyle MainGridStyle(const QPalette &Colours);
