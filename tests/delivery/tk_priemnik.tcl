# Настоящее приложение на Tk для проверок доставки.
#   wish tk_priemnik.tcl okno ЗАГОЛОВОК — текстовое поле с фокусом; каждое
#       изменение текста печатается строкой «TEXT <hex UTF-8>».
#   wish tk_priemnik.tcl vladet ФАЙЛ — кладёт текст файла в буфер обмена
#       (его отдаёт сам Tk) и печатает «OWNED»; выход — по закрытию stdin.
#   wish tk_priemnik.tcl vydelenie 0|1 HEX — текстовое поле с фокусом и
#       текстом HEX (UTF-8), -exportselection 0 или 1; печатает «READY»,
#       каждую клавишу — «KEY <keysym>». Команды построчно из stdin:
#       «clip HEX» — владеть буфером с целями UTF8_STRING (текст HEX) и
#       application/x-svoy («svoy»), ответ «OWNED»; «sel» — выделить весь
#       текст, ответ «SELECTED»; «unsel» — снять выделение, ответ «UNSELECTED».
set rezhim [lindex $argv 0]
fconfigure stdout -buffering line

proc hex {s} { return [binary encode hex [encoding convertto utf-8 $s]] }

if {$rezhim eq "okno"} {
    wm title . [lindex $argv 1]
    wm geometry . 500x300+50+50
    text .t
    pack .t -fill both -expand 1
    set ::bylo ""
    proc smotret {} {
        set s [.t get 1.0 end-1c]
        if {$s ne $::bylo} {
            set ::bylo $s
            puts "TEXT [hex $s]"
        }
        after 20 smotret
    }
    update
    focus -force .t
    puts "READY [wm frame .]"
    smotret
} elseif {$rezhim eq "vladet"} {
    wm withdraw .
    set f [open [lindex $argv 1] r]
    fconfigure $f -encoding utf-8
    set dannye [read $f]
    close $f
    clipboard clear
    clipboard append -- $dannye
    update
    puts "OWNED"
    fileevent stdin readable {
        if {[gets stdin line] < 0} { exit 0 }
    }
}

if {$rezhim eq "vydelenie"} {
    wm title . "Выделение"
    wm geometry . 500x300+50+50
    text .t -exportselection [lindex $argv 1]
    pack .t -fill both -expand 1
    .t insert end [encoding convertfrom utf-8 [binary decode hex [lindex $argv 2]]]
    bind .t <KeyPress> {puts "KEY %K"}
    proc komanda {} {
        if {[gets stdin line] < 0} { exit 0 }
        set slova [split $line " "]
        switch -- [lindex $slova 0] {
            clip {
                clipboard clear
                clipboard append -type application/x-svoy -- "svoy"
                clipboard append -- [encoding convertfrom utf-8 [binary decode hex [lindex $slova 1]]]
                update
                puts "OWNED"
            }
            sel {
                .t tag add sel 1.0 end-1c
                update
                puts "SELECTED"
            }
            unsel {
                .t tag remove sel 1.0 end
                update
                puts "UNSELECTED"
            }
        }
    }
    fileevent stdin readable komanda
    update
    focus -force .t
    puts "READY"
}
