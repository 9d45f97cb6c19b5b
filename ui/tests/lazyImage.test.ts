import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount } from "@vue/test-utils";
import { h } from "vue";
import LazyImage from "../src/components/LazyImage.vue";
import { FakeIntersectionObserver } from "./support/intersection";

beforeEach(() => {
  FakeIntersectionObserver.reset();
  vi.stubGlobal("IntersectionObserver", FakeIntersectionObserver);
});

afterEach(() => vi.unstubAllGlobals());

function mountImage(src: string | null) {
  return mount(LazyImage, {
    props: { src, alt: "海报" },
    slots: { placeholder: () => h("span", { class: "ph" }, "无") },
  });
}

describe("LazyImage", () => {
  it("requests nothing until it comes within 200 px of the view, then stops observing", async () => {
    const wrapper = mountImage("corvana://localhost/posters/1.jpg");
    const [observer] = FakeIntersectionObserver.instances;
    expect(observer.options.rootMargin).toBe("200px");
    expect(observer.observed).toEqual([wrapper.element]);
    expect(wrapper.find("img").exists()).toBe(false);
    expect(wrapper.find(".ph").exists()).toBe(true);

    observer.report(false);
    await wrapper.vm.$nextTick();
    expect(wrapper.find("img").exists()).toBe(false);

    observer.report(true);
    await wrapper.vm.$nextTick();
    expect(observer.disconnected).toBe(true);
    const image = wrapper.get("img");
    expect(image.attributes()).toMatchObject({
      src: "corvana://localhost/posters/1.jpg",
      alt: "海报",
      loading: "lazy",
      decoding: "async",
    });
    // Shown faded out under the placeholder until it has loaded.
    expect(image.classes()).toContain("opacity-0");
    expect(wrapper.find(".ph").exists()).toBe(true);

    await image.trigger("load");
    expect(wrapper.get("img").classes()).toContain("opacity-100");
    expect(wrapper.find(".ph").exists()).toBe(false);
  });

  it("keeps the placeholder without an address", async () => {
    const wrapper = mountImage(null);
    FakeIntersectionObserver.showAll();
    await wrapper.vm.$nextTick();
    expect(wrapper.find("img").exists()).toBe(false);
    expect(wrapper.find(".ph").exists()).toBe(true);
  });

  it("drops a broken image for good, also when the address changes", async () => {
    const wrapper = mountImage("corvana://localhost/posters/broken.jpg");
    FakeIntersectionObserver.showAll();
    await wrapper.vm.$nextTick();
    await wrapper.get("img").trigger("error");
    expect(wrapper.find("img").exists()).toBe(false);
    expect(wrapper.find(".ph").exists()).toBe(true);

    await wrapper.setProps({ src: "corvana://localhost/posters/other.jpg" });
    expect(wrapper.find("img").exists()).toBe(false);
  });

  it("disconnects its observer when removed before it was seen", () => {
    const wrapper = mountImage("corvana://localhost/posters/1.jpg");
    const [observer] = FakeIntersectionObserver.instances;
    wrapper.unmount();
    expect(observer.disconnected).toBe(true);
  });
});
