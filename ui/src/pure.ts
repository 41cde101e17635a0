import { Component, h, type ComponentType, type FunctionComponent } from "preact";

// True when both objects have the same keys with identical values.
export function shallowEqual(a: object, b: object): boolean {
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  if (keys.length !== Object.keys(right).length) return false;
  return keys.every((key) => Object.is(left[key], right[key]));
}

// `render` as a component that its parent renders again only when one of its props
// changed (compared by identity); its own state still renders it.
export function pure<P extends object>(render: FunctionComponent<P>): ComponentType<P> {
  class Pure extends Component<P> {
    shouldComponentUpdate(next: P): boolean {
      return !shallowEqual(this.props, next);
    }
    render(props: P) {
      return h(render, props);
    }
  }
  return Pure;
}
