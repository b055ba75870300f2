#pragma once

#include "form.h"
#include "notify_event.h"

#include <QString>

#include <string_view>
#include <tuple>

namespace lorvane::toolkit {

// A form's stored description: its own settings and, in declaration order, its
// components with their settings, the form fields that receive them, and the
// handlers bound to their events. Literal data: a form class keeps one as a
// constant, and LoadForm builds the form from it.

template <class Form, class Owner>
struct EventBinding {
    TNotifyEvent Owner::*event = nullptr;
    void (Form::*handler)(TObject* Sender) = nullptr;
};

template <class Form, class Component>
struct ComponentDescription {
    std::string_view name;
    Component* Form::*field = nullptr;
    typename Component::Settings settings;
    EventBinding<Form, Component> event;
};

template <class Form, class... Components>
struct FormDescription {
    FormSettings settings;
    EventBinding<Form, TForm> event;
    std::tuple<ComponentDescription<Form, Components>...> components;
};

namespace detail {

template <class Form, class Owner>
void bind(Form& form, Owner& owner, const EventBinding<Form, Owner>& binding)
{
    Q_ASSERT((binding.event == nullptr) == (binding.handler == nullptr));
    if (binding.event == nullptr)
        return;
    owner.*(binding.event) = [&form, handler = binding.handler](TObject* Sender) { (form.*handler)(Sender); };
}

template <class Form, class Component>
void create(Form& form, const ComponentDescription<Form, Component>& description)
{
    Q_ASSERT(form.*(description.field) == nullptr);
    auto* component = new Component(&form);  // owned by the form
    component->setObjectName(QString::fromUtf8(description.name.data(),
                                                static_cast<qsizetype>(description.name.size())));
    form.*(description.field) = component;
    component->Apply(description.settings);
    bind(form, *component, description.event);
}

} // namespace detail

template <class Form, class... Components>
void LoadForm(Form& form, const FormDescription<Form, Components...>& description)
{
    TForm& base = form;
    base.Apply(description.settings);
    std::apply([&form](const auto&... component) { (detail::create(form, component), ...); },
               description.components);
    detail::bind(form, base, description.event);
}

} // namespace lorvane::toolkit
