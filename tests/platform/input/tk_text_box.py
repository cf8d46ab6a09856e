"""A Tk text box for the clipboard paste test: takes the keyboard focus, says READY, and prints
each text that arrives in it (a paste) as the hex code points of its characters, one line per
paste, then empties itself for the next.
"""
import sys
import tkinter as tk

root = tk.Tk()
root.geometry("480x120+0+0")
box = tk.Text(root)
box.pack()


def poll():
    text = box.get("1.0", "end-1c")
    if text:
        print(" ".join("%x" % ord(c) for c in text), flush=True)
        box.delete("1.0", "end")
    root.after(5, poll)


def ready():
    root.update()
    box.focus_force()
    root.update()
    print("READY", flush=True)
    root.after(5, poll)


root.after(100, ready)
root.mainloop()
