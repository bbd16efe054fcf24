# Окна с известным видом для проверок чтения с экрана (отдельный процесс).
#   wish pokaz.tcl tekst X Y HEX1 HEX2 — белое окно в точке X,Y: два абзаца
#       (UTF-8 в hex) чёрным DejaVu Sans 18 px, первый переносится по ширине
#       460 точек. Печатает «READY»; строка «HIDE» в stdin прячет окно.
#   wish pokaz.tcl cveta X Y — три квадрата 40×40: красный, зелёный, синий.
#   wish pokaz.tcl pole X Y — поле ввода с фокусом; каждое изменение текста
#       печатается строкой «TEXT <hex UTF-8>».
set rezhim [lindex $argv 0]
set x [lindex $argv 1]
set y [lindex $argv 2]
fconfigure stdout -buffering line
wm overrideredirect . 1
wm geometry . +$x+$y
. configure -background white

proc hex {s} { return [binary encode hex [encoding convertto utf-8 $s]] }
proc iz_hex {h} { return [encoding convertfrom utf-8 [binary decode hex $h]] }

if {$rezhim eq "tekst"} {
    font create shrift -family {DejaVu Sans} -size -18
    label .a -text [iz_hex [lindex $argv 3]] -font shrift -bg white -fg black -wraplength 460 -justify left
    label .b -text [iz_hex [lindex $argv 4]] -font shrift -bg white -fg black -wraplength 460 -justify left
    pack .a -anchor w -padx 20 -pady {20 0}
    pack .b -anchor w -padx 20 -pady {36 20}
} elseif {$rezhim eq "cveta"} {
    foreach c {red #00ff00 blue} i {0 1 2} {
        frame .k$i -width 40 -height 40 -background $c
        pack .k$i -side left
    }
} elseif {$rezhim eq "pole"} {
    wm overrideredirect . 0
    entry .e -width 30
    pack .e -padx 10 -pady 10
    set ::bylo ""
    proc smotret {} {
        set s [.e get]
        if {$s ne $::bylo} {
            set ::bylo $s
            puts "TEXT [hex $s]"
        }
        after 20 smotret
    }
    smotret
}
update
if {$rezhim eq "pole"} { focus -force .e }
set g "[winfo rootx .] [winfo rooty .] [winfo width .] [winfo height .]"
if {$rezhim eq "tekst"} {
    append g " [winfo rootx .a] [winfo rooty .a] [winfo width .a] [winfo height .a]"
}
puts "READY $g"
fileevent stdin readable {
    if {[gets stdin stroka] < 0} { exit }
    if {$stroka eq "HIDE"} { wm withdraw .; update; puts "HIDDEN" }
}
