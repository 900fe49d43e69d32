// The program's one window.
#pragma once

#include "Delivery.h"
#include "RunControl.h"
#include "WindowText.h"
#include "Canvas.h"
#include "RefreshPacer.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace Ui {
class TMainForm;
}
class QCheckBox;
class QLabel;
class QLineEdit;
class TCaptionLabel;
class TCanvas;
class TPaintBox;
class TStreamHealthLabel;
class TTrendWindow;

// The toolkit's event type that carries WM_DATAREADY.
inline const QEvent::Type DataReadyEvent = static_cast<QEvent::Type>(QEvent::User + (WM_DATAREADY - 0x0400));

class TMainForm : public QWidget, private TDataReadySink, private TRunControlView, private TRefreshTimer {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *Parent = nullptr);
    ~TMainForm() override;

    TCaptionLabel *ErrLabel;
    QWidget *Panel1;
    QCheckBox *TestCheck;
    TPaintBox *ResultPaint;
    QLabel *Label1;
    QLineEdit *BreakDetectEdit;
    // Beyond the form: the stream's health under the Run box.
    TStreamHealthLabel *HealthLabel;

    void FormCreate();
    void FormDestroy();
    void TestCheckClick();
    void ResultPaintPaint(TCanvas &Canvas);
    // The refresh: redraws the grid at once and shows the error list.
    void WMDataReady();

    // The trend window of Channel, opened if it is not open yet.
    TTrendWindow *ShowTrend(int Channel);
    std::vector<TTrendWindow *> TrendWindows() const;

protected:
    bool event(QEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;

private:
    // An accelerator press on the Run box: focus it and toggle it at once.
    void ToggleRunByKey();
    // An accelerator press for the threshold: focus the box if it can take it.
    void FocusThresholdByKey();

    void PostDataReady() override;
    // A posted WM_DATAREADY served by the pacing: from now on a delivery
    // posts a new one, then the refresh.
    void ServeDataReady();
    void StartTimer(std::chrono::nanoseconds Delay) override;

    bool RunTicked() override;
    std::string ThresholdText() override;
    void SetThresholdText(const std::string &Text) override;
    void LockThresholdEdit() override;
    void UnlockThresholdEdit() override;
    void SetErrorCaption(const std::string &Caption) override;
    void RefreshNow() override;

    std::unique_ptr<Ui::TMainForm> ui_;
    // The refresh waits here for its frame boundary. While it waits the
    // notification counts as pending, so deliveries post nothing more.
    QTimer frameTimer_;
    TRefreshPacer::TTime frameDue_;
    TRefreshPacer pacer_{*this, [this] { ServeDataReady(); }};
};

extern TMainForm *MainForm;

// Centres Form on a screen whose available area is Available; a window larger
// than the area is moved inside it and made to fit, its grid re-laid as on
// any resize.
void PlaceOnScreen(QWidget &Form, const QRect &Available);

// The window's font: 8 points, from a family whose digits are narrow enough
// for a value such as 1234.6 to fit its cell at the design size.
TFont MainFormFontDescription();
QFont MainFormFont();
