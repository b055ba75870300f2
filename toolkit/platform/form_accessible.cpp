/*
 * Registers a factory through which QAccessible gets a window-role interface for forms.
 */
#include "form_accessible.h"

#include "form.h"

#include <QAccessibleWidget>

namespace lorvane::toolkit {
namespace {

QAccessibleInterface* formAccessible(const QString& className, QObject* object)
{
    auto* form = qobject_cast<TForm*>(object);
    // Qt retries with each base class's name, so subclasses match at TForm.
    if (form == nullptr || className != QLatin1String(TForm::staticMetaObject.className()))
        return nullptr;
    return new QAccessibleWidget(form, QAccessible::Window);
}

} // namespace

void InstallFormAccessibility()
{
    // Initialised once, so repeated calls install nothing more.
    static const bool installed = (QAccessible::installFactory(formAccessible), true);
    Q_UNUSED(installed);
}

} // namespace lorvane::toolkit
