#pragma once

#include "desktop/widgets/action_icon.h"

namespace lv {

// The tab bar's "New Connection" button: brings the main window to the front.
class AddButton : public ActionIcon
{
    Q_OBJECT
public:
    explicit AddButton(QWidget *parent = nullptr);

private:
    void onTap();
};

} // namespace lv
